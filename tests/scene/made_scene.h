// made_scene.h - a scene a test makes element by element, as a reading would.
#pragma once

#include "scene/scene.h"

namespace korvel::testing_support {

// A scene and where its elements go. place() makes them the scene's, as a reading does at
// its end.
struct MadeScene {
    Scene scene;
    ElementStore into{scene.records};

    Scene& place() {
        takeElements(scene, into);
        return scene;
    }
};

} // namespace korvel::testing_support
