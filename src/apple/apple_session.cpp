#include "apple/apple_session.h"
