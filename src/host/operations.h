// Every operation that an entry point forwards to.
#pragma once

#include "core/composite_over.h"
#include "util/pixel_buffer_utils.h"
#include "util/rect_utils.h"
