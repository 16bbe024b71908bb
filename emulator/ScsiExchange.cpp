/*
 * Builds the usual replies of a drive: data with GOOD status, or CHECK CONDITION with sense data
 * made from its three codes or supplied by the caller.
 */
#include "emulator/ScsiExchange.h"

namespace emulator {

std::vector<std::uint8_t> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    // The sense key is the low four bits; the upper bits of this byte are flags and stay clear.
    s[2] = key & 0x0F;
    // Counts the bytes after this one: 18 - 8 = 10.
    s[7] = 10;  // additional length
    s[12] = asc;
    s[13] = ascq;
    return s;
}

ScsiReply ScsiReply::WithData(std::vector<std::uint8_t> data)
{
    ScsiReply r;
    r.dataIn = std::move(data);
    return r;
}

ScsiReply ScsiReply::CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    return CheckConditionWith(FixedSense(key, asc, ascq));
}

ScsiReply ScsiReply::CheckConditionWith(std::vector<std::uint8_t> senseData)
{
    ScsiReply r;
    r.status = 2;
    r.sense = std::move(senseData);
    return r;
}

}  // namespace emulator
