#include "kpg.h"
