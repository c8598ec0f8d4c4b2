// The program's own start-up with the first-paint probe as the application object. It reports when
// the main window (the login screen on a vault with a profile) is first painted, then quits.

#include "app/entry.h"
#include "first_paint.h"

int main(int argc, char** argv) {
    FirstPaintApplication app(argc, argv);
    return run_tessarine(app);
}
