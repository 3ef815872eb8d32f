// progress.cpp - the console progress bar that every scan advances.
#include "render/progress.h"

#include <cstdio>
#include <mutex>

#include "scene/scene.h"

namespace korvel {

void showProgressInit() {
    if (myDisplay.height % 10 == 0) {
        std::printf("\n 0%%------------------------------------------------------100%%\n ");
    } else {
        std::printf("\n 0%%------------------------------------------------------------100%%\n ");
    }
}

// Ten marks (eleven for some heights) over the picture; a picture of fewer than ten lines
// has a mark after every line.
void showProgress(int line) {
    const int step = myDisplay.height / 10;
    if (step > 0 && line % step != 0) return;
    static const unsigned char mark[6] = {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1};
    static std::mutex console;
    const std::lock_guard<std::mutex> lock(console);
    std::fwrite(mark, 1, sizeof mark, stdout);
    std::fflush(stdout);
}

} // namespace korvel
