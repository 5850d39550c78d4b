// The writer's primitive-solid pass: run once per conversion unless
// RK_DISABLE_PRIMSOL_WR is set, to any value.
#include "writer_fixture.h"

namespace {

class PrimSolidPassTest : public WriterTest {
 protected:
  gco_ppipe pipe{};
  gco_psol psol{29, 7, &pipe, 0};
  int primitive = -1;

  void SetUp() override {
    WriterTest::SetUp();
    unsetenv("RK_DISABLE_PRIMSOL_WR");
    design("part");
    pipe.tolerance = 0.0005;
    primitive = add(29, &psol, 'g');
  }
  void TearDown() override {
    unsetenv("RK_DISABLE_PRIMSOL_WR");
    block.slots[primitive].body = nullptr; // the record is the test's
    WriterTest::TearDown();
  }
};

TEST_F(PrimSolidPassTest, RunsUnlessSwitchedOffEvenByAnEmptyValue) {
  ASSERT_NE(make("part.CATPart"), nullptr);
  setenv("RK_DISABLE_PRIMSOL_WR", "", 1);
  put_gco_block_qx(file, "out/part", &block, 1);
  EXPECT_EQ(pipe.tolerance, 0.0005);
  unsetenv("RK_DISABLE_PRIMSOL_WR");
  write_error_state = 0;
  put_gco_block_qx(file, "out/part", &block, 1);
  EXPECT_EQ(pipe.tolerance, 0.1);
}

} // namespace
