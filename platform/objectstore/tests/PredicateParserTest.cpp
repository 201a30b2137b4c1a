#include "objectstore/Predicate.h"

#include <gtest/gtest.h>

TEST(PredicateParserTest, Smoke)
{
    Error error;
    auto p = Predicate::predicateWithFormat(QStringLiteral("a == 1 AND b CONTAINS[cd] %@"), {QStringLiteral("x")}, &error);
    ASSERT_TRUE(p) << error.toString().toStdString();
    EXPECT_EQ(p->predicateFormat(), QStringLiteral("a == 1 AND b CONTAINS[cd] \"x\""));
}
