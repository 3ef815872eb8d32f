// queue_reports.h - checks of the report with which a full search queue ends the run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scene/error.h"

namespace korvel::testing_support {

inline const std::string kOutOfSpaceReport =
    "\n\n KORVEL is out of space...\n Please use the -pqs or --pqsize switch to increase the priority queue "
    "size\n";

// Runs `step`, which must end the run with the out-of-space report (status 1, standard
// error); `why` names what should not have fitted.
template <class Step>
void expectOutOfSpace(Step&& step, const std::string& why) {
    try {
        step();
        ADD_FAILURE() << why;
    } catch (const FatalError& error) {
        EXPECT_EQ(error.status, 1);
        EXPECT_TRUE(error.toStderr);
        EXPECT_EQ(error.report, kOutOfSpaceReport);
    }
}

} // namespace korvel::testing_support
