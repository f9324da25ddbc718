// Checks on the errors the library throws: the statement must throw
// gadrin::Error on `stream` whose message matches `pattern` (a GoogleTest
// regular expression, searched in the message).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gadrin/error.h"

#define EXPECT_GADRIN_ERROR(statement, expected_stream, pattern)                         \
  do {                                                                                   \
    try {                                                                                \
      statement;                                                                         \
      ADD_FAILURE() << "no error from " #statement;                                      \
    } catch (const ::gadrin::Error& gadrin_error_) {                                     \
      EXPECT_EQ(gadrin_error_.stream(), expected_stream) << gadrin_error_.message();     \
      EXPECT_THAT(gadrin_error_.message(), ::testing::ContainsRegex(pattern));           \
      EXPECT_EQ(gadrin_error_.status(), 1);                                              \
    }                                                                                    \
  } while (0)
