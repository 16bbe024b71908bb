#include "sdk/formatter/BootProgram.h"

namespace formatter {
namespace {

constexpr std::uint8_t kProgram[] = {
    0x0E,                    //        push cs
    0x1F,                    //        pop ds
    0xE8, 0x00, 0x00,        //        call here
    0x5E,                    // here:  pop si
    0x83, 0xC6, 0x16,        //        add si, text - here
    0xFC,                    //        cld
    0xAC,                    // next:  lodsb
    0x84, 0xC0,              //        test al, al
    0x74, 0x09,              //        jz stop
    0xB4, 0x0E,              //        mov ah, 0Eh   ; teletype output
    0xBB, 0x07, 0x00,        //        mov bx, 7     ; page 0, grey
    0xCD, 0x10,              //        int 10h
    0xEB, 0xF2,              //        jmp next
    0xF4,                    // stop:  hlt
    0xEB, 0xFD,              //        jmp stop
    // text:
    'T', 'h', 'i', 's', ' ', 'd', 'i', 's', 'k', ' ', 'i', 's', ' ', 'n', 'o', 't', ' ',
    'b', 'o', 'o', 't', 'a', 'b', 'l', 'e', '.', '\r', '\n', 0,
};

}  // namespace

std::span<const std::uint8_t> NonBootableProgram()
{
    return kProgram;
}

}  // namespace formatter
