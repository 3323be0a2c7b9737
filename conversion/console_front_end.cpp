#include "conversion/console_front_end.h"
namespace conversion { void ConsoleFrontEnd::run() {} }
