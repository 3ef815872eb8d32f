// progress.h - the console progress bar that every scan advances.
#pragma once

namespace korvel {

void showProgressInit();
// Several threads may call it: a mark is written and flushed under a lock.
void showProgress(int line);

} // namespace korvel
