#include "runtime/error.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ErrorMessages, EveryRowAndTheFallback) {
    const std::pair<int, const char*> rows[] = {
        {5, "Illegal function call"},
        {6, "Overflow"},
        {14, "Out of string space"},
        {24, "Device Timeout"},
        {25, "Device Fault"},
        {27, "Out of Paper"},
        {52, "Bad file number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {61, "Disk full"},
        {62, "Input past end"},
        {67, "Too many files"},
        {68, "Device Unavailable"},
        {70, "Disk Write Protect"},
        {71, "Disk not Ready"},
        {72, "Disk Media Error"},
        {0, "Unprintable error"},
        {64, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const auto& [number, message] : rows) {
        EXPECT_EQ(error_message(number), message) << number;
    }
}

TEST(ErrorStatements, TheFirstStatementToSeeAnErrorKeepsIt) {
    try {
        at(Statement::dos_write_soft,
           [] { at(Statement::dos_write_hard, [] { throw Error(error::disk_full); }); });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 61);
        EXPECT_EQ(e.statement(), Statement::dos_write_hard);
        EXPECT_EQ(e.statement_number(), 550);
    }
}

}  // namespace
}  // namespace korvane
