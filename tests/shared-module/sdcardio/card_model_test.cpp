// The SD card model driven byte by byte as a host that sends real CRCs
// would drive it, and the same host session clocked in runs of any length:
// a written block's two CRC bytes are taken as its CRC whatever they hold
// (a token or the start of a command frame among them), and
// sd_card_model_transfer answers exactly what single exchanges answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/drivers/sdcard_model.h"

namespace {

constexpr uint32_t kSectors = 64;

// A card over a fresh image whose block b holds the byte b + 1 throughout.
struct test_card {
    sd_card_model card;
    int fd;

    test_card() {
        char path[] = "/tmp/sdcard-model-XXXXXX";
        fd = mkstemp(path);
        unlink(path);
        std::vector<uint8_t> image(kSectors * 512);
        for (uint32_t b = 0; b < kSectors; b++) {
            memset(&image[b * 512], (int)(b + 1), 512);
        }
        EXPECT_EQ((ssize_t)image.size(), pwrite(fd, image.data(), image.size(), 0));
        sd_card_model_init(&card, fd, kSectors, SD_CARD_HIGH_CAPACITY);
    }
    ~test_card() {
        close(fd);
    }
    std::vector<uint8_t> block(uint32_t b) {
        std::vector<uint8_t> data(512);
        EXPECT_EQ(512, pread(fd, data.data(), 512, (off_t)b * 512));
        return data;
    }
};

void command(std::vector<uint8_t> *host, uint8_t index, uint32_t arg) {
    uint8_t frame[6] = {(uint8_t)(0x40 | index), (uint8_t)(arg >> 24), (uint8_t)(arg >> 16), (uint8_t)(arg >> 8),
                        (uint8_t)arg, 0};
    frame[5] = (uint8_t)((sd_crc7(frame, 5) << 1) | 1);
    host->insert(host->end(), frame, frame + 6);
}

void idle(std::vector<uint8_t> *host, size_t n) {
    host->insert(host->end(), n, 0xFF);
}

// The card brought up: CMD0, CMD8, then CMD55 and ACMD41 until it is ready.
std::vector<uint8_t> bring_up(void) {
    std::vector<uint8_t> host;
    idle(&host, 10);
    command(&host, 0, 0);
    idle(&host, 2);
    command(&host, 8, 0x1AA);
    idle(&host, 6);
    for (int i = 0; i < 2; i++) {
        command(&host, 55, 0);
        idle(&host, 2);
        command(&host, 41, 0x40000000);
        idle(&host, 2);
    }
    return host;
}

// A data block as a host sends it: token, 512 bytes of `fill`, the CRC.
void data_block(std::vector<uint8_t> *host, uint8_t token, uint8_t fill, uint8_t crc_high, uint8_t crc_low) {
    host->push_back(token);
    host->insert(host->end(), 512, fill);
    host->push_back(crc_high);
    host->push_back(crc_low);
}

std::vector<uint8_t> clock_bytes(sd_card_model *card, const std::vector<uint8_t> &host) {
    std::vector<uint8_t> answers;
    for (uint8_t byte : host) {
        answers.push_back(sd_card_model_exchange(card, byte));
    }
    return answers;
}

TEST(SdCardModel, AWrittenBlocksCrcIsTakenAsItsCrcWhateverItHolds) {
    // CRC bytes that a card missing them would read as a token or a command.
    const uint8_t crcs[][2] = {{0xFC, 0xFD}, {0xFE, 0x4C}, {0x51, 0x40}, {0xFD, 0xFC}, {0x59, 0x00}};
    for (const auto &crc : crcs) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)crc[0] << " " << (int)crc[1]);
        test_card t;
        // One block with CMD24, two with CMD25 and the stop token, then a
        // read of the first.
        std::vector<uint8_t> host = bring_up();
        command(&host, 24, 5);
        idle(&host, 2);
        size_t single_end = host.size() + 515;
        data_block(&host, 0xFE, 0xA5, crc[0], crc[1]);
        idle(&host, 4);
        command(&host, 25, 9);
        idle(&host, 2);
        size_t multi_end = host.size() + 515;
        data_block(&host, 0xFC, 0x11, crc[0], crc[1]);
        idle(&host, 4);
        data_block(&host, 0xFC, 0x22, crc[0], crc[1]);
        idle(&host, 4);
        host.push_back(0xFD);
        idle(&host, 4);
        size_t read_at = host.size();
        command(&host, 17, 5);
        idle(&host, 520);
        std::vector<uint8_t> answers = clock_bytes(&t.card, host);

        EXPECT_EQ(0x05, answers[single_end] & 0x1F) << "data response after the CRC of the CMD24 block";
        EXPECT_EQ(0x05, answers[multi_end] & 0x1F) << "data response after the CRC of the first CMD25 block";
        EXPECT_EQ(std::vector<uint8_t>(512, 0xA5), t.block(5));
        EXPECT_EQ(std::vector<uint8_t>(512, 0x11), t.block(9));
        EXPECT_EQ(std::vector<uint8_t>(512, 0x22), t.block(10));
        EXPECT_EQ(std::vector<uint8_t>(512, 11 + 1), t.block(11)) << "no third block was written";
        // The read after the stop token is heard: R1 0, the token, the data.
        EXPECT_EQ(0x00, answers[read_at + 6]);
        EXPECT_EQ(0xFE, answers[read_at + 8]);
        EXPECT_EQ(0xA5, answers[read_at + 9]);
    }
}

TEST(SdCardModel, RunsOfAnyLengthAnswerAsSingleExchanges) {
    // A session of reads (single, multiple with CMD12 in the middle of a
    // block, the CSD), writes (single and multiple), idle bytes and frames
    // that straddle runs.
    std::vector<uint8_t> host = bring_up();
    command(&host, 9, 0);
    idle(&host, 24);
    command(&host, 17, 3);
    idle(&host, 520);
    command(&host, 18, 60);
    idle(&host, 3 * 516 + 100);
    command(&host, 12, 0);
    idle(&host, 4);
    command(&host, 24, 2);
    idle(&host, 2);
    data_block(&host, 0xFE, 0x5A, 0x12, 0x34);
    idle(&host, 4);
    command(&host, 25, 20);
    idle(&host, 1);
    for (uint8_t fill = 1; fill <= 3; fill++) {
        data_block(&host, 0xFC, fill, fill, 0xFE);
        idle(&host, 3);
    }
    host.push_back(0xFD);
    idle(&host, 4);
    command(&host, 18, 19);
    idle(&host, 4 * 516);
    command(&host, 12, 0);
    idle(&host, 8);

    test_card byte_by_byte;
    std::vector<uint8_t> expected = clock_bytes(&byte_by_byte.card, host);
    for (size_t run : {1u, 2u, 5u, 7u, 64u, 511u, 513u, 515u, 4096u}) {
        SCOPED_TRACE(testing::Message() << "runs of " << run);
        test_card in_runs;
        std::vector<uint8_t> answers(host.size());
        for (size_t at = 0; at < host.size(); at += run) {
            size_t n = host.size() - at < run ? host.size() - at : run;
            sd_card_model_transfer(&in_runs.card, &host[at], &answers[at], n);
        }
        EXPECT_EQ(expected, answers);
        for (uint32_t b : {2u, 20u, 21u, 22u, 23u}) {
            EXPECT_EQ(byte_by_byte.block(b), in_runs.block(b)) << "block " << b;
        }
    }
    // Dropped answers and a host that sends nothing (zeros) keep the card
    // where single exchanges leave it.
    test_card dropped;
    sd_card_model_transfer(&dropped.card, host.data(), nullptr, host.size());
    std::vector<uint8_t> tail(8, 0xFF);
    command(&tail, 17, 22);
    idle(&tail, 600);
    std::vector<uint8_t> tail_expected = clock_bytes(&byte_by_byte.card, tail), tail_answers(tail.size());
    sd_card_model_transfer(&dropped.card, tail.data(), tail_answers.data(), tail.size());
    EXPECT_EQ(tail_expected, tail_answers);
    std::vector<uint8_t> zeros(700, 0), zero_answers(zeros.size());
    sd_card_model_transfer(&dropped.card, nullptr, zero_answers.data(), zeros.size());
    EXPECT_EQ(clock_bytes(&byte_by_byte.card, zeros), zero_answers);
}

} // namespace
