#include <gtest/gtest.h>

#include "ErrorContainer.h"
#include "MessageContainer.h"

namespace {

using Tavri::ErrorContainer;
using Tavri::MessageContainer;

TEST(ErrorContainer, HoldsItsOneTextAndFixedErrorTexts) {
    const ErrorContainer e("disk full");
    ASSERT_EQ(e.messages().size(), 1u);
    EXPECT_EQ(e.messages()[0], "disk full");
    EXPECT_STREQ(ErrorContainer::Error(ErrorContainer::Error::NO_MESSAGES).what(),
                 "Unable to create ErrorContainer.  No messages provided.");
    EXPECT_STREQ(ErrorContainer::Error(static_cast<ErrorContainer::Error::ErrorType>(7)).what(),
                 "Unknown error in ErrorContainer");
    EXPECT_EQ(MessageContainer("hello").message(), "hello");
}

}  // namespace
