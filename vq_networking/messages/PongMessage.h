#pragma once

#include "vq_networking/messages/ArgumentlessMessage.h"
