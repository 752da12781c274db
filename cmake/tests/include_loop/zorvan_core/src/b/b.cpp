#include "b/b.hpp"

#include "a/a.hpp"
