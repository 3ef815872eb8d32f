// The line a terminating signal leaves, by what became of the picture.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "main/process.h"

using namespace korvel;

namespace {

TEST(CancelMessage, NamesTheSignalAndWhatBecameOfThePicture) {
    const struct {
        int signal;
        Interruption what;
        const char* line;
    } cases[] = {
        {SIGINT, {PictureFate::Kept, "out.bmp"}, "\n Render cancelled by SIGINT; the earlier out.bmp is kept\n"},
        {SIGTERM, {PictureFate::NotWritten, "pics/a.ppm"}, "\n Render cancelled by SIGTERM; pics/a.ppm was not written\n"},
        {SIGPIPE, {PictureFate::Unfinished, "fifo.tga"}, "\n Render cancelled by SIGPIPE; fifo.tga was left unfinished\n"},
        {SIGHUP, {PictureFate::NoPicture, ""}, "\n Render cancelled by SIGHUP; no picture was written\n"},
        {SIGXFSZ, {PictureFate::Written, "out.png"}, "\n Interrupted by SIGXFSZ after out.png was written\n"},
        {SIGQUIT, {PictureFate::Kept, "out.bmp"}, "\n Render cancelled by SIGQUIT; the earlier out.bmp is kept\n"},
        {SIGUSR1, {PictureFate::Unfinished, "out.bmp"}, "\n Render cancelled by SIGUSR1; out.bmp was left unfinished\n"},
        {SIGIO, {PictureFate::NoPicture, ""}, "\n Render cancelled by SIGIO; no picture was written\n"},
        {SIGSTKFLT, {PictureFate::NoPicture, ""}, "\n Render cancelled by SIGSTKFLT; no picture was written\n"},
    };
    for (const auto& c : cases) {
        // The expected line is the trace label, so a failing case names itself in the report.
        SCOPED_TRACE(c.line);
        // In these cases only PictureFate::Written is worded "Interrupted by ... after"; Kept,
        // NotWritten, Unfinished and NoPicture all begin "Render cancelled by", and NoPicture
        // ignores the empty file name.
        EXPECT_EQ(cancelMessage(c.signal, c.what), c.line);
    }
}

// The real-time signals are numbered from SIGRTMIN, which is known only at run time.
TEST(CancelMessage, NamesRealTimeSignalsFromSigrtmin) {
    // SIGRTMIN itself is named bare, and higher real-time signals by their offset from it, as
    // "SIGRTMIN+3".
    EXPECT_EQ(signalName(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(signalName(SIGRTMIN + 3), "SIGRTMIN+3");
    // SIGRTMAX is not named as SIGRTMAX but by its distance from SIGRTMIN, so the expected text
    // has to be built at run time from SIGRTMAX - SIGRTMIN.
    EXPECT_EQ(cancelMessage(SIGRTMAX, {PictureFate::NotWritten, "a.ppm"}),
              "\n Render cancelled by SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN) + "; a.ppm was not written\n");
}

} // namespace
