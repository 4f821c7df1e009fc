// What the test programs' sources include: the shared headers and the test framework.
#pragma once

#include "VqPrecompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
