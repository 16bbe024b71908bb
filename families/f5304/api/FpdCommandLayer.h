// The fingerprint processor behind the flash controller: protected 512-byte frames carried
// by FF 0F-18 02 (SHA-256 digest, the frame scrambler, AES-128 under the session key of the
// last unlock), its 32-byte status, polling, and one operation from unlock to relock.
//
// Sessions are the unsealed 128 bytes of FpdSession.h; handles the sealed form the caller
// keeps. Failures of a frame set the session's result byte (fpd::k...; 240-250 a refused
// send by the controller's last-error code).
#pragma once

#include <cstddef>
#include <cstdint>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/FpdDevice.h"

namespace f5304 {

// Sends frame (its data in place) with the 12-byte command block; digestFlag non-zero
// keeps the frame's SHA-256 in the session (the key material of FF 12 02).
bool SendSecureFrame(FpdDevice& device, std::uint8_t* session, const std::uint8_t* cdb, std::uint8_t* frame,
                     std::uint8_t digestFlag);
// Receives and checks one frame into out (512 bytes); cdb bytes 4-11 become a fresh nonce.
bool ReceiveSecureFrame(FpdDevice& device, std::uint8_t* session, std::uint8_t* cdb, std::uint8_t* out);
// FF 02 01: the controller's last error. The send result.
std::uint32_t ReadLastError(CommandTarget& device, std::uint16_t* code, std::uint16_t* status);

bool FpdReadStatus(FpdDevice& device, std::uint8_t* session);
bool FpdUpdateStatusCrc(FpdDevice& device, std::uint8_t* session);
bool FpdSendCommand(FpdDevice& device, std::uint8_t* session, const std::uint8_t* data, std::size_t length,
                    std::uint8_t command);
bool FpdSendPoll(FpdDevice& device, std::uint8_t* session);
bool FpdSendKeyMaterial(FpdDevice& device, std::uint8_t* session);
// Polls until the status changes or a stop was acknowledged (true), or the operation ends
// (false): no status, another transaction (225), 8 s without an answer (224).
bool FpdPollStatus(FpdDevice& device, std::uint8_t* session, FpdProgressHook hook, void* hookArgument);

// One frame of a one-shot command, built into the unsealed session's operation.
using FpdBuilder = bool (*)(FpdDevice& device, std::uint8_t* session, void* argument);

// A polled operation: command (with data) or a query (command 0). The result byte, the
// unlock's or relock's failure code, or 20 for bad arguments. The handle is sealed again
// on every path after it was opened. undo (may be null): a frame that takes the operation
// back (a logout after an identify that opens the secure LUN), sent before the relock when
// the drive may have carried it out unseen: a frame's answer, a status or the lock state
// lost. An operation taken back never reports success: a result byte of 0 becomes 241.
int FpdRunWithProgress(FpdDevice& device, std::uint8_t* handle, const std::uint8_t* data, std::size_t length,
                       std::uint8_t command, FpdProgressHook hook, void* hookArgument, FpdBuilder undo = nullptr,
                       void* undoArgument = nullptr);
// Unlock, settle pending events, the builder's frame, a final status read and relock: the
// result byte; -1 when the final status read or the relock fails; the unlock's code; 20.
// undo (may be null): a frame that takes the builder's back (a logout after a login that
// opens the secure LUN), sent before the relock when the drive may have taken the
// builder's frame while the run fails: the frame's answer lost, the final status or the
// lock state unread.
int FpdRunCommand(FpdDevice& device, std::uint8_t* handle, FpdBuilder builder, void* argument,
                  FpdBuilder undo = nullptr, void* undoArgument = nullptr);

// The builders (the argument's bytes go to the frame; FpdReadNameList receives 432 bytes
// into its argument).
bool FpdSendAuthControl(FpdDevice& device, std::uint8_t* session, void* argument);    // 1 byte
bool FpdSendSetPassword(FpdDevice& device, std::uint8_t* session, void* argument);    // 464 bytes
bool FpdSendPasswordCommand(FpdDevice& device, std::uint8_t* session, void* argument);  // 464 bytes
bool FpdReadNameList(FpdDevice& device, std::uint8_t* session, void* argument);       // 432 bytes out
bool FpdSendDeleteRecord(FpdDevice& device, std::uint8_t* session, void* argument);   // 72 bytes
bool FpdSendRenameRecord(FpdDevice& device, std::uint8_t* session, void* argument);   // 72 bytes
bool FpdSendReset(FpdDevice& device, std::uint8_t* session, void* argument);          // 64 bytes

}  // namespace f5304
