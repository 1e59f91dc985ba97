#pragma once
// The four bridge commands as the command table calls them.
#include <string>

#include "bridge/error.hpp"
#include "bridge/fetch.hpp"
#include "bridge/names.hpp"
#include "bridge/pull.hpp"
#include "bridge/records.hpp"
#include "bridge/scan.hpp"
