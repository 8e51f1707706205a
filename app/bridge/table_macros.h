#pragma once
// Preprocessor helpers for expanding the API definition table on the
// application's side: the lower camel case name of a table name, and lists
// written with a leading comma per item turned into plain comma lists.

#include "app_generated/api_names.h"

#define VELMORIN_APP_CAT(a, b) VELMORIN_APP_CAT_I(a, b)
#define VELMORIN_APP_CAT_I(a, b) a##b

// markRect for mark_rect (the generated map of every table name).
#define VELMORIN_APP_NAME(snake) VELMORIN_APP_CAMEL_##snake
// m_markRect for mark_rect.
#define VELMORIN_APP_MEMBER(snake) VELMORIN_APP_CAT(m_, VELMORIN_APP_NAME(snake))

// `, a , b , c` -> `a , b , c`: the items of a list made by a field macro
// that puts a comma before each item.
#define VELMORIN_APP_DROP_FIRST(...) VELMORIN_APP_DROP_FIRST_I(__VA_ARGS__)
#define VELMORIN_APP_DROP_FIRST_I(first, ...) __VA_ARGS__
