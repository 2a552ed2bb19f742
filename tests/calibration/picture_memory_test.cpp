// Pictures made through a PictureMemory land in its prepared block whenever
// they fit and the block is free, and never share it.
#include "calibration/picture_memory.h"

#include <gtest/gtest.h>

namespace KST::Calibration {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

bool InBlock(const cv::Mat& picture, const TouchedBlock& block) {
    return picture.data >= block.data.get() && picture.data < block.data.get() + block.bytes;
}

TEST(PictureMemory, PicturesThatFitAreMadeInTheBlockWhateverTheirShape) {
    PictureMemory memory;
    const TouchedBlock block = TouchedBlock::Make(TouchedBlock::ForFrames(kWidth, kHeight));
    ASSERT_EQ(block.bytes, static_cast<size_t>(kWidth * kHeight * 4));
    memory.Adopt(block);
    cv::Mat picture;
    picture.allocator = &memory;
    const struct Case {
        cv::Size size;
        int type;
        bool fits;
    } cases[] = {
        {{kWidth, kHeight}, CV_8UC3, true},          // guidance on a three-byte frame
        {{kWidth, kHeight}, CV_8UC4, true},          // the chroma preview
        {{kWidth / 2, kHeight / 2}, CV_8UC3, true},  // undistorted at the size shown
        {{kWidth + 1, kHeight}, CV_8UC4, false},     // larger than the camera's frames
        {{kWidth, kHeight}, CV_8UC4, true},
    };
    uint64_t missed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " type " << c.type);
        picture.create(c.size, c.type);
        EXPECT_EQ(InBlock(picture, block), c.fits);
        EXPECT_TRUE(picture.isContinuous());
        picture.setTo(cv::Scalar::all(200));
        EXPECT_EQ(cv::countNonZero(picture.reshape(1) != 200), 0);
        missed += c.fits ? 0 : 1;
        EXPECT_EQ(memory.Missed(), missed);
    }
    EXPECT_EQ(memory.Lent(), 4u);
}

TEST(PictureMemory, ABlockHeldByOnePictureIsNotLentToAnother) {
    PictureMemory memory;
    const TouchedBlock block = TouchedBlock::Make(TouchedBlock::ForFrames(kWidth, kHeight));
    memory.Adopt(block);
    cv::Mat first, second;
    first.allocator = second.allocator = &memory;
    first.create(kHeight, kWidth, CV_8UC3);
    ASSERT_TRUE(InBlock(first, block));
    // A header sharing the picture keeps the block taken after the picture lets go.
    cv::Mat sharer = first;
    first.release();
    second.create(kHeight, kWidth, CV_8UC3);
    EXPECT_FALSE(InBlock(second, block));
    EXPECT_EQ(memory.Missed(), 1u);
    second.release();
    sharer.release();
    second.create(kHeight, kWidth, CV_8UC4);
    EXPECT_TRUE(InBlock(second, block));
}

TEST(PictureMemory, AReplacedBlockLivesUntilItsPictureLetsGo) {
    PictureMemory memory;
    TouchedBlock old = TouchedBlock::Make(TouchedBlock::ForFrames(kWidth, kHeight));
    const std::weak_ptr<uint8_t> oldData = old.data;
    memory.Adopt(std::move(old));
    cv::Mat onOld;
    onOld.allocator = &memory;
    onOld.create(kHeight, kWidth, CV_8UC4);
    ASSERT_EQ(onOld.data, oldData.lock().get());

    // The camera reopened at another size.
    const TouchedBlock fresh = TouchedBlock::Make(TouchedBlock::ForFrames(2 * kWidth, 2 * kHeight));
    memory.Adopt(fresh);
    EXPECT_FALSE(oldData.expired());
    onOld.setTo(cv::Scalar::all(9));
    EXPECT_EQ(onOld.at<cv::Vec4b>(kHeight - 1, kWidth - 1), cv::Vec4b(9, 9, 9, 9));
    cv::Mat onFresh;
    onFresh.allocator = &memory;
    onFresh.create(2 * kHeight, 2 * kWidth, CV_8UC4);
    EXPECT_TRUE(InBlock(onFresh, fresh));

    // The old picture letting go frees its block and leaves the new one lent.
    onOld.release();
    EXPECT_TRUE(oldData.expired());
    cv::Mat third;
    third.allocator = &memory;
    third.create(kHeight, kWidth, CV_8UC3);
    EXPECT_FALSE(InBlock(third, fresh));
    EXPECT_EQ(memory.Missed(), 1u);
}

}  // namespace
}  // namespace KST::Calibration
