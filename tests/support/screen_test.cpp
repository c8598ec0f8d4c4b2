#include "support/screen_test.h"

void ScreenTest::init() {
    vault_ = std::make_unique<TempVault>();
    app_ = std::make_unique<RunningApp>();
    set_up();
}

void ScreenTest::cleanup() {
    tear_down();
    app_.reset();
    vault_.reset();
}
