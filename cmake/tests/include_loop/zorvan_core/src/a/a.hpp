#pragma once
#include <zorvan_core/b/b.hpp>
