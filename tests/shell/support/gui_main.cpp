#include <cstdio>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// GUI tests need the display that the runner (tests/support/with_display.sh) provides.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run the GUI tests through tests/support/with_display.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
