// Every operation that an entry point forwards to.
#pragma once

#include "core/composite_over.h"
