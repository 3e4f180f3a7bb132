// This suite's program hosts the task library.
#include "platform/background/host_sanitizer_options.h"
