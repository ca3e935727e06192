// Every operation that an entry point forwards to.
#pragma once

#include "composite/composite_layers.h"
#include "core/composite_over.h"
#include "blend/color_helpers.h"
#include "blend/nonseparable.h"
#include "blend/separable.h"
#include "util/pixel_buffer_utils.h"
#include "util/rect_utils.h"
