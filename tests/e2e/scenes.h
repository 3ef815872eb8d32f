// Scenes and console helpers shared by the end-to-end tests that compare renders of one scene
// made in different ways (threads, regions, processes).
#pragma once

#include <regex>
#include <string>

namespace korvel::e2e {

// Mirror, glass, a spot and a fading light, haze: everything but random draws, unless
// `drawing` adds a smooth-shadow light and a fuzzy mirror.
inline std::string mixedScene(int width, int height, const std::string& antialiasing, bool drawing) {
    std::string scene = "camera {\n  position <0 3 -10>\n  look_at <0 1 0>\n  up <0 1 0>\n  fov 50\n}\n"
                        "settings {\n  display " +
                        std::to_string(width) + " " + std::to_string(height) +
                        "\n  output_name \"out\"\n  output_type \"ppm\"\n  antialiasing \"" + antialiasing +
                        "\"\n  aa_distance 12\n  background 0.1 0.1 0.2\n  haze_factor 0.02\n"
                        "  haze_color 0.5 0.6 0.7\n}\n"
                        "light {\n  position <7 6 -9>\n  color 6 6 6\n  attenuation_type \"d2\"\n}\n"
                        "light {\n  light_type \"spot\"\n  position <2 9 -2>\n  target <1.5 1 0>\n"
                        "  min_angle 14\n  max_angle 30\n  color 0.6 0.5 0.4\n  attenuation_type \"none\"\n}\n"
                        "surface {\n  color 0.9 0.9 0.8\n  ambient 0.1\n  diffuse 0.7\n  reflection 0.2\n}\n"
                        "plane { normal <0 1 0> distance 0 }\n"
                        "surface {\n  color 0.9 0.9 0.9\n  diffuse 0.1\n  specular 0.8\n  roughness 60\n"
                        "  reflection 0.8\n}\n"
                        "sphere { center <-2 1.3 0.5> radius 1.3 }\n"
                        "surface {\n  color 0.85 0.9 0.95\n  diffuse 0.05\n  specular 0.9\n  roughness 100\n"
                        "  refraction 0.9\n  refraction_index 1.5\n}\n"
                        "sphere { center <1.5 1 -0.5> radius 1 }\n"
                        "surface {\n  color 0.1 0.55 0.6\n  ambient 0.1\n  diffuse 0.8\n  specular 0.4\n"
                        "  roughness 30\n}\n"
                        "sphere { center <3.3 0.6 1.8> radius 0.6 }\n"
                        "sphere { center <-0.5 0.4 -2> radius 0.4 }\n";
    if (drawing) {
        scene += "light {\n  position <-6 9 -7>\n  color 0.7 0.7 0.7\n  attenuation_type \"none\"\n"
                 "  shadow_type \"smooth\"\n  radius 0.8\n  samples 6\n}\n"
                 "surface {\n  color 0.8 0.6 0.3\n  diffuse 0.3\n  reflection 0.6\n  reflection_type \"fuzzy\"\n"
                 "  reflection_samples 4\n  reflection_radius 0.2\n}\n"
                 "sphere { center <0.4 0.7 2.4> radius 0.7 }\n";
    }
    return scene;
}

// Standard output without the time line, which is the only part that may differ.
inline std::string withoutTime(const std::string& out) {
    static const std::regex time("\n\n Rendering time: [0-9.]+ second\\(s\\)\n");
    return std::regex_replace(out, time, "<time>");
}

} // namespace korvel::e2e
