// A reply frame's bytes as the emulated backend reads them on its devices connection:
// frames taken off the socket one by one, each read field by field in place. Whatever
// the field reader takes, the message reader takes too, with the same values.
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/Require.h"
#include "platform/emulated/CborFields.h"
#include "platform/emulated/CborReader.h"
#include "platform/emulated/FrameReader.h"
#include "platform/emulated/UniqueFd.h"

namespace {

using fuzz::Require;
using platform::emulated::CborFields;

// Takes the keys from the message reader's map and asks the field reader for each of them as every
// type in turn, so a value of one type must also be refused as the others. A body that neither
// reader takes as a map ends the check early.
void CheckFields(std::span<const std::uint8_t> body)
{
    const auto fields = CborFields::Read(body);
    const auto message = platform::emulated::ReadCbor(body);
    Require(fields.has_value() == (message && message->is_object()), "both readers take the same maps");
    if (!fields) return;
    for (const auto& [key, value] : message->items()) {
        // The limits are the largest possible, so a refusal can only come from the value's type
        // and not from its size.
        const auto n = fields->Uint(key, UINT64_MAX);
        Require(n.has_value() == value.is_number_unsigned(), "a number field reads alike");
        Require(!n || *n == value.get<std::uint64_t>(), "to the same number");
        const auto text = fields->Text(key, SIZE_MAX);
        Require(text.has_value() == value.is_string(), "a text field reads alike");
        Require(!text || *text == value.get_ref<const std::string&>(), "to the same text");
        const auto bytes = fields->Bytes(key, SIZE_MAX);
        Require(bytes.has_value() == value.is_binary(), "a byte field reads alike");
        Require(!bytes || std::ranges::equal(*bytes, value.get_binary()), "to the same bytes");
        // The bytes must be a view into body, not a copy. An empty view is exempt, since its
        // pointer need not point anywhere in particular.
        Require(!bytes || bytes->empty() ||
                    (bytes->data() >= body.data() && bytes->data() + bytes->size() <= body.data() + body.size()),
                "bytes stay inside the frame");
        const auto strings = fields->ByteStrings(key, SIZE_MAX, SIZE_MAX);
        // all_of is true for an empty array, so that one has to read as an empty list rather than
        // as no value.
        const bool allBytes =
            value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_binary(); });
        Require(strings.has_value() == allBytes, "an array of byte strings reads alike");
        for (std::size_t i = 0; strings && i < strings->size(); ++i) {
            Require(std::ranges::equal((*strings)[i], value[i].get_binary()), "to the same strings");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The send below runs before anything reads on this same thread, so a larger input could block
    // for good.
    if (size > 64 * 1024) return 0;  // what one send into the socket's buffer takes
    // The whole input also serves as one body, which reaches the field checks without needing a
    // valid frame length first.
    CheckFields({data, size});
    int pair[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair");
    const platform::emulated::UniqueFd writer(pair[0]), reader(pair[1]);
    Require(size == 0 || ::send(writer.Get(), data, size, 0) == static_cast<ssize_t>(size), "the bytes go in");
    ::shutdown(writer.Get(), SHUT_WR);
    platform::emulated::FrameReader frames;
    std::size_t taken = 0;
    // The writer's side is shut, so a reader that runs out of bytes meets the end of the stream
    // instead of waiting for more.
    while (const auto body = frames.Next(reader.Get())) {
        // A frame costs 4 bytes ahead of its body: 10 input bytes can give a body of 6, but one of
        // 7 would make 11 and fail.
        taken += 4 + body->size();
        Require(taken <= size, "no frame holds bytes that never came");
        CheckFields(*body);
    }
    return 0;
}
