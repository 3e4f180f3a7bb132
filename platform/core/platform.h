// The whole object model in one include.
#pragma once

#include "platform/core/box.h"
#include "platform/core/collections.h"
#include "platform/core/event.h"
#include "platform/core/exception.h"
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
