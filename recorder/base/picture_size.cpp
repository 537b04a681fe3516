// The capture picture size lives beside the shared state words: loadconfig sets it, and the
// Samsung sensor's set-up reads the height without linking the settings module.
#include "recorder/base/config.h"

int DEFWIDTH = 1280;
int DEFHEIGHT = 960;
