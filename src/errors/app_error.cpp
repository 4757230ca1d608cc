#include "errors/app_error.h"
