#pragma once

#include "common/matrix4.h"
