#include "about/user_name.h"
