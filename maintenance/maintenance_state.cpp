#include "maintenance/defaults_origins.h"

constinit DefaultsOrigins gDefaultsOrigins{};
