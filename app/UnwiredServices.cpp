/*
 * Fails the server requests and drive queries without doing any work. Output parameters are still
 * cleared, so a caller that reuses a string or vector finds no data from an earlier call.
 */
#include "app/UnwiredServices.h"

#include "platform/WinError.h"

namespace tolvane {
namespace {

// The HTTP client's transport failure.
constexpr int kTransportFailure = static_cast<int>(0x80040601);

}  // namespace

bool UnwiredServerLink::CheckReachable(const std::string&)
{
    return false;
}

std::string UnwiredServerLink::UrlEncode(const std::string&)
{
    return {};
}

// The failure code has its top bit set, so as an int it is -2147219967, the negative value by
// which callers tell a transport failure from 0.
int UnwiredServerLink::SendEnrolment(const std::string&, std::string& reply)
{
    reply.clear();
    return kTransportFailure;
}

bool UnwiredDriveSource::ListDrives(std::vector<UsbDrive>& out)
{
    out.clear();
    return false;
}

bool UnwiredDriveSource::IsCdRomDrive(char)
{
    return false;
}

int UnwiredDriveSource::ListRoot(char, std::vector<std::string>& names)
{
    names.clear();
    return platform::kErrorFileNotFound;
}

int UnwiredDriveSource::ReadRootFile(char, const std::string&, std::size_t, std::vector<std::uint8_t>& out)
{
    out.clear();
    return platform::kErrorFileNotFound;
}

}  // namespace tolvane
