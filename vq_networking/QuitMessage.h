#pragma once

#include "vq_networking/ArgumentlessMessage.h"
