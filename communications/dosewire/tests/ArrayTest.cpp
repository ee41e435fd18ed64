/*
 * Checks the ownership rules of Array: copies and assignments duplicate the elements into a block
 * of their own, swap trades blocks, and an array of no elements has null begin() and end().
 * Comparing begin() pointers tells a shared or traded block from a copied one, which element
 * values alone cannot show.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dosewire/Array.h"

namespace {

using Tavri::Array;

void expectEmpty(const Array<double>& a) {
    EXPECT_EQ(a.size(), 0u);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), nullptr);
    EXPECT_EQ(a.end(), nullptr);
}

TEST(Array, EmptyArraysHaveNullPointersAndStayEmptyWhenCopied) {
    const Array<double> byDefault;
    const Array<double> countZero(0, 3.5);
    for (const Array<double>* a : {&byDefault, &countZero}) {
        expectEmpty(*a);
        Array<double> copy(*a);
        expectEmpty(copy);
        // The target starts with two elements, so assigning an empty array must also drop what it
        // held.
        Array<double> assigned(2, 1.0);
        assigned = *a;
        expectEmpty(assigned);
    }
}

TEST(Array, TextHoldsCharactersWithoutTerminator) {
    const std::string text = "abc";
    const Array<char> a(text.begin(), text.end());
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.end() - a.begin(), 3);
    EXPECT_EQ(std::string(a.begin(), a.end()), "abc");
    EXPECT_EQ(a.front(), 'a');
    EXPECT_EQ(a.back(), 'c');
}

TEST(Array, SinglePassIteratorsAreCopiedInOrder) {
    std::istringstream in("1 2 3 4");
    // An istream_iterator can be walked only once, so the constructor cannot measure the range
    // first and then copy it. Parentheses instead of the braces would declare a function here.
    const Array<double> a{std::istream_iterator<double>(in), std::istream_iterator<double>()};
    ASSERT_EQ(a.size(), 4u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], static_cast<double>(i + 1));
    }
}

TEST(Array, CopiesAndAssignmentsAreDeep) {
    const Array<double> b(4, 2.0);
    Array<double> a;
    a = b;
    Array<double> c(b);
    a[0] = 7.0;
    c.at(1) = 9.0;
    EXPECT_EQ(b[0], 2.0);
    EXPECT_EQ(b[1], 2.0);
    EXPECT_NE(a.begin(), b.begin());
    EXPECT_NE(c.begin(), b.begin());
}

TEST(Array, SelfAssignmentAndSelfSwapKeepContents) {
    Array<double> a(3, 1.25);
    a = a;
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2], 1.25);
    const double* block = a.begin();
    a.swap(a);
    EXPECT_EQ(a.begin(), block);
    EXPECT_EQ(a.size(), 3u);
}

TEST(Array, SwapExchangesContents) {
    Array<double> a(2, 1.0);
    Array<double> b(5, 2.0);
    // This address must turn up in b afterwards, which shows that the blocks change hands and not
    // the elements.
    const double* aBlock = a.begin();
    a.swap(b);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.begin(), aBlock);
}

}  // namespace
