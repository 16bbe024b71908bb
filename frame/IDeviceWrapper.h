// The contract between the program, the settings library and every wrapper library.
//
// The classes hold no data and are defined entirely here, so each side compiles the
// same tables; the slot order below is part of the contract and never changes.
// No slot and no export lets an exception out: every slot is noexcept.
#pragma once

#include <mutex>

// ---- callbacks (plain C functions) ----
extern "C" {
// SetDWLogger takes no context pointer, so whoever registers a logger cannot choose what arrives
// in context.
typedef void (*DWLogCallback)(const char* line, void* context);
typedef bool (*BurnProgressCallback)(unsigned int bytesDone, unsigned int bytesTotal, void* context);
// The length is a pointer here, so the getter can write a size back, but a plain value in the
// setter below.
typedef int (*HiddenPropertyGetFn)(int propertyId, unsigned int* length, unsigned char* buffer);
typedef int (*HiddenPropertySetFn)(int propertyId, unsigned int length, const unsigned char* buffer);
// Progress of a fingerprint enrolment or identification; its return value is not used.
typedef void (*FpProgressCallback)(int event, int value, void* userData);
}

// ---- the fingerprint family's records, packed as they cross the interface ----
#pragma pack(push, 1)
// One enrolled fingerprint: its name (zero-padded), the name's length, the caller's tag
// and the slot's bit (1 << index).
struct FpNameRecord {
    // A name of 64 characters fills the array with no zero after it, so read it by nameLength and
    // not as a C string.
    char name[64];
    unsigned char nameLength;
    unsigned char tag;
    // Index 0 gives 1, index 2 gives 4 and index 5 gives 32, so the six slots of a list fit into
    // this byte.
    unsigned char slotMask;
};
struct FpNameList {
    FpNameRecord records[6];
};
#pragma pack(pop)
// 64 + 1 + 1 + 1 = 67 bytes. A changed field stops the build here instead of shifting the records
// for a library built against the old layout.
static_assert(sizeof(FpNameRecord) == 67);
// 6 * 67 = 402, so the records follow each other without gaps.
static_assert(sizeof(FpNameList) == 402);

// ---- status, device list and device entry ----

// The result of a status-returning operation. Freed only by the library that made it,
// through Release: the receiver cannot delete it.
class IDWStatus {
public:
    IDWStatus() = default;
    IDWStatus(const IDWStatus&) = default;
    IDWStatus(IDWStatus&&) = default;
    IDWStatus& operator=(const IDWStatus&) = default;
    IDWStatus& operator=(IDWStatus&&) = default;

    virtual bool IsOk() noexcept = 0;            // slot 0
    virtual int GetCode() noexcept = 0;          // slot 1
    // The pointer is borrowed. In DWStatus it is the string's own buffer, so copy the text before
    // the status is changed or released.
    virtual const char* GetMessage() noexcept = 0;  // slot 2
    virtual void Release() noexcept = 0;         // slot 3

protected:
    // Protected and not virtual: a delete through the interface does not compile, and the
    // destructor takes no entry in the table, so IsOk stays first.
    ~IDWStatus() = default;
};

// Has no Release slot, because an entry belongs to the list that gave it out and ends with that
// list.
class IUsbDev {
public:
    IUsbDev() = default;
    IUsbDev(const IUsbDev&) = default;
    IUsbDev(IUsbDev&&) = default;
    IUsbDev& operator=(const IUsbDev&) = default;
    IUsbDev& operator=(IUsbDev&&) = default;

    // A reference cannot say "no such letter" the way a null pointer can, so keep index below
    // GetLetterCount before calling.
    virtual const char& GetLetter(unsigned int index) noexcept = 0;  // slot 0
    virtual unsigned int GetLetterCount() noexcept = 0;              // slot 1

protected:
    ~IUsbDev() = default;
};

class IDeviceList {
public:
    IDeviceList() = default;
    IDeviceList(const IDeviceList&) = default;
    IDeviceList(IDeviceList&&) = default;
    IDeviceList& operator=(const IDeviceList&) = default;
    IDeviceList& operator=(IDeviceList&&) = default;

    virtual void Release() noexcept = 0;                        // slot 0
    // DeviceList answers null for an index at or past GetCount, so a caller may also loop until
    // null. Release on the list ends every entry pointer taken from it.
    virtual IUsbDev* GetItem(unsigned int index) noexcept = 0;  // slot 1
    virtual unsigned int GetCount() noexcept = 0;               // slot 2

protected:
    ~IDeviceList() = default;
};

// Single owner of one status. Null means the family does nothing for the operation.
// Leaving scope (or reset) releases the status through its own slot.
class IDWStatusPtr {
public:
    IDWStatusPtr() noexcept = default;
    // Takes over the status without adding any count. Two holders built from the same raw pointer
    // would each release it.
    explicit IDWStatusPtr(IDWStatus* status) noexcept : status_(status) {}
    IDWStatusPtr(IDWStatusPtr&& other) noexcept : status_(other.release()) {}
    IDWStatusPtr& operator=(IDWStatusPtr&& other) noexcept
    {
        // The other holder is emptied first, then reset stores its pointer and releases the status
        // held here until now.
        if (this != &other) reset(other.release());
        return *this;
    }
    IDWStatusPtr(const IDWStatusPtr&) = delete;
    IDWStatusPtr& operator=(const IDWStatusPtr&) = delete;
    ~IDWStatusPtr() { reset(); }

    IDWStatus* get() const noexcept { return status_; }
    // Does not check for null. As a null status is a regular answer of a wrapper, test the holder
    // before using the arrow.
    IDWStatus* operator->() const noexcept { return status_; }
    // Tells only that a status is present, not that the operation succeeded: a status with code 20
    // is true here as well. Success is IsOk on the status itself.
    explicit operator bool() const noexcept { return status_ != nullptr; }

    // Gives up ownership without freeing anything. The caller must pass the pointer to another
    // holder or call Release on it.
    IDWStatus* release() noexcept
    {
        IDWStatus* s = status_;
        status_ = nullptr;
        return s;
    }
    void reset(IDWStatus* status = nullptr) noexcept
    {
        IDWStatus* old = status_;
        // The new pointer is stored before the old status is released, so the holder does not
        // point at a freed status while Release runs. The argument must not be the status already
        // held: it would be released and still kept.
        status_ = status;
        if (old) old->Release();
    }

private:
    IDWStatus* status_ = nullptr;
};
// Equal size does not make the holder interchangeable with a raw pointer in a signature. Its
// destructor is not trivial, so under the Itanium C++ ABI it is returned through memory the caller
// provides, and a slot redeclared to return IDWStatus* would no longer match.
static_assert(sizeof(IDWStatusPtr) == sizeof(IDWStatus*));

// ---- the wrapper interfaces ----

// Hidden-area part of a wrapper; the settings library is its only caller.
class IHiddenStograge {
public:
    IHiddenStograge() = default;
    IHiddenStograge(const IHiddenStograge&) = default;
    IHiddenStograge& operator=(const IHiddenStograge&) = default;
    // Public and virtual, unlike the destructors of the status and list interfaces, so deleting
    // through a base pointer runs the derived destructor.
    virtual ~IHiddenStograge() = default;  // slot 0

    // The count comes before the first page here and in ReadHidden, while the two password slots
    // below take the first page before the count. All are unsigned int, so swapped arguments
    // compile without complaint.
    virtual IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int pageCount,
                                     unsigned int firstPage) noexcept = 0;  // slot 1
    virtual IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int pageCount,
                                    unsigned int firstPage) noexcept = 0;  // slot 2
    virtual IDWStatusPtr SetHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                           bool flag) noexcept = 0;  // slot 3
    virtual IDWStatusPtr CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                             bool flag) noexcept = 0;  // slot 4
};

class IDeviceWrapper : public IHiddenStograge {
public:
    IDeviceWrapper() = default;
    IDeviceWrapper(const IDeviceWrapper&) = default;
    IDeviceWrapper& operator=(const IDeviceWrapper&) = default;

    virtual int GetControllerType() noexcept = 0;                                      // 5
    virtual IDWStatusPtr Initialize(const char* driveLetter) noexcept = 0;             // 6
    // Yields two results with separate lifetimes: the returned status is freed by its holder, but
    // the list is a raw pointer that the receiver must end with Release.
    virtual IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept = 0;               // 7
    virtual IDWStatusPtr SetActiveDevice(char driveLetter) noexcept = 0;               // 8
    virtual char GetActiveDriveLetter() noexcept = 0;                                  // 9
    virtual IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept = 0;    // 10
    virtual IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept = 0;  // 11
    virtual int GetMinPasswordLength() noexcept = 0;                                   // 12
    virtual int GetMaxPasswordLength() noexcept = 0;                                   // 13
    virtual IDWStatusPtr SetPassword(const char* password, unsigned int length) noexcept = 0;        // 14
    virtual IDWStatusPtr SetMasterPassword(const char* password, unsigned int length) noexcept = 0;  // 15
    virtual IDWStatusPtr ChangePassword(const char* oldPassword, unsigned int oldLength,
                                        const char* newPassword, unsigned int newLength) noexcept = 0;  // 16
    virtual IDWStatusPtr ChangeMasterPassword(const char* oldPassword, unsigned int oldLength,
                                              const char* newPassword,
                                              unsigned int newLength) noexcept = 0;  // 17
    virtual IDWStatusPtr Login(const char* password, unsigned int length) noexcept = 0;              // 18
    virtual IDWStatusPtr MPLogin(const char* masterPassword, unsigned int length) noexcept = 0;      // 19
    virtual IDWStatusPtr MPChangeUP(const char* masterPassword, unsigned int masterLength,
                                    const char* userPassword, unsigned int userLength) noexcept = 0;  // 20
    virtual IDWStatusPtr Logout(bool force) noexcept = 0;                              // 21
    virtual IDWStatusPtr DisableSecurePartitionPassword(const char* password,
                                                        unsigned int length) noexcept = 0;  // 22
    virtual IDWStatusPtr GetSecurePartitionSize(unsigned int* size) noexcept = 0;      // 23
    virtual IDWStatusPtr ResizeSecurePartition(unsigned int newSecureSize) noexcept = 0;  // 24
    virtual IDWStatusPtr ResetToFactoryDefault() noexcept = 0;                         // 25
    virtual IDWStatusPtr CleanAndSetMasterPassword(const char* password,
                                                   unsigned int length) noexcept = 0;  // 26
    // Holds its number open. Taking it out would move GetVendorId from 28 to 27 and shift every
    // later slot, including those of the derived interfaces.
    virtual int Reserved27() noexcept = 0;                                             // 27
    virtual unsigned short GetVendorId() noexcept = 0;                                 // 28
    virtual unsigned short GetProductId() noexcept = 0;                                // 29
    virtual const char* GetSerial() noexcept = 0;                                      // 30
    virtual const char* GetVendorName() noexcept = 0;                                  // 31
    virtual const char* GetProductName() noexcept = 0;                                 // 32
    virtual const char* GetFirmwareVersion() noexcept = 0;                             // 33
    virtual IDWStatusPtr SetWriteProtect(unsigned int value) noexcept = 0;             // 34
    virtual IDWStatusPtr GetWriteProtect(unsigned int* value) noexcept = 0;            // 35
    // The slot is noexcept, so an exception thrown by the progress function and not caught on the
    // way ends the program through std::terminate.
    virtual IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize,
                                     const unsigned char* signature, unsigned int signatureSize,
                                     BurnProgressCallback progress, void* context) noexcept = 0;  // 36
    // The last slot of the common part. One more added after it would take number 38, which each
    // extended interface with slots of its own already uses for its first.
    virtual IDWStatusPtr Reserved37(unsigned int value) noexcept = 0;                  // 37
};

// Slot numbers from 38 on mean different things in different interfaces: 38 is SetSharedSession
// here, FlipEraseHidden in IDeviceWrapperOvHdd and CheckInitialState in IDeviceWrapperOv5304. Cast
// a wrapper to an extended interface only when the library that created it is known to implement
// that one, as a wrong cast calls another function with the wrong arguments.
class IDeviceWrapperOv3111 : public IDeviceWrapper {
public:
    IDeviceWrapperOv3111() = default;
    IDeviceWrapperOv3111(const IDeviceWrapperOv3111&) = default;
    IDeviceWrapperOv3111& operator=(const IDeviceWrapperOv3111&) = default;

    // Neither function type has a context parameter, unlike the progress callbacks, so get and set
    // must find their state on their own.
    virtual void SetSharedSession(bool enable, HiddenPropertyGetFn get,
                                  HiddenPropertySetFn set) noexcept = 0;  // 38
    virtual void SetReleaseSharedSession(bool release) noexcept = 0;      // 39
};

// Has the same slots as IDeviceWrapperOv3111 but is a separate type. The two are siblings, so a
// pointer to one does not convert to the other.
class IDeviceWrapperOv3100 : public IDeviceWrapper {
public:
    IDeviceWrapperOv3100() = default;
    IDeviceWrapperOv3100(const IDeviceWrapperOv3100&) = default;
    IDeviceWrapperOv3100& operator=(const IDeviceWrapperOv3100&) = default;

    virtual void SetSharedSession(bool enable, HiddenPropertyGetFn get,
                                  HiddenPropertySetFn set) noexcept = 0;  // 38
    virtual void SetReleaseSharedSession(bool release) noexcept = 0;      // 39
};

class IDeviceWrapperOvHdd : public IDeviceWrapper {
public:
    IDeviceWrapperOvHdd() = default;
    IDeviceWrapperOvHdd(const IDeviceWrapperOvHdd&) = default;
    IDeviceWrapperOvHdd& operator=(const IDeviceWrapperOvHdd&) = default;

    // By their parameter names this slot counts in sectors, the next one in chunks and WriteHidden
    // in pages, so convert a position before passing it from one to another.
    virtual IDWStatusPtr FlipEraseHidden(unsigned int sectorCount, unsigned int firstSector) noexcept = 0;  // 38
    virtual IDWStatusPtr FlipWriteHidden(const unsigned char* data, unsigned int chunkCount,
                                         unsigned int firstChunk) noexcept = 0;  // 39
    virtual IDWStatusPtr ReservedHdd40() noexcept = 0;                           // 40
};

// The fingerprint library's own slots, 38 to 55; every interface it derives begins at 56.
class IDeviceWrapperOv5304 : public IDeviceWrapper {
public:
    IDeviceWrapperOv5304() = default;
    IDeviceWrapperOv5304(const IDeviceWrapperOv5304&) = default;
    IDeviceWrapperOv5304& operator=(const IDeviceWrapperOv5304&) = default;

    // This and the next three slots report twice: the status tells how the check went, the bool
    // holds its answer. Give the bool a known value first, as the interface does not promise that
    // it is written on failure.
    virtual IDWStatusPtr CheckInitialState(bool* answer) noexcept = 0;                       // 38
    virtual IDWStatusPtr CheckFpAvailable(bool* answer) noexcept = 0;                        // 39
    virtual IDWStatusPtr CheckFpFull(bool* answer) noexcept = 0;                             // 40
    virtual IDWStatusPtr CheckFpAdminAuth(bool* answer) noexcept = 0;                        // 41
    virtual IDWStatusPtr ClearFpAuthentication() noexcept = 0;                               // 42
    virtual IDWStatusPtr SetFpPassword(const char* password, unsigned int length,
                                       unsigned char kind) noexcept = 0;                     // 43
    virtual IDWStatusPtr GetStatus(bool* notOpen) noexcept = 0;                              // 44
    // Takes no length, unlike Login and SetFpPassword, so the end of the password has to be found
    // in the text itself.
    virtual IDWStatusPtr LoginFpPassword(const char* password) noexcept = 0;                 // 45
    virtual IDWStatusPtr LoginFpPasswordOpenSecureDisk(const char* password,
                                                       unsigned int unused) noexcept = 0;    // 46
    virtual IDWStatusPtr ChangeFpPassword(const char* oldPassword, unsigned int oldLength,
                                          const char* newPassword,
                                          unsigned int newLength) noexcept = 0;              // 47
    virtual IDWStatusPtr GetFpNameList(FpNameList* list) noexcept = 0;                       // 48
    // The length is a byte and can reach 255, but FpNameRecord has room for 64 characters, so
    // longer names do not fit a record.
    virtual IDWStatusPtr Enroll(const char* name, unsigned char nameLength, unsigned char tag,
                                FpProgressCallback progress, void* userData) noexcept = 0;   // 49
    // Takes the index, not the slotMask of a record: a record with mask 4 has index 2, since 1 <<
    // 2 = 4.
    virtual IDWStatusPtr DeleteFpRecord(unsigned char index) noexcept = 0;                   // 50
    // The tag and the index are both unsigned char and stand side by side, so a swapped pair
    // compiles; the index comes last.
    virtual IDWStatusPtr ChangeFpName(const char* name, unsigned char nameLength, unsigned char tag,
                                      unsigned char index) noexcept = 0;                     // 51
    virtual IDWStatusPtr Identify(FpProgressCallback progress, void* userData) noexcept = 0;  // 52
    virtual IDWStatusPtr IdentifyOpenSecureDisk(FpProgressCallback progress, void* userData,
                                                bool openMode) noexcept = 0;                 // 53
    // Answers a plain bool, so here there is no status to read or release.
    virtual bool CancelEnroll(bool cancel) noexcept = 0;                                     // 54
    virtual bool CancelIdentify(bool cancel) noexcept = 0;                                   // 55
};

// Declared for callers built against one header; no library implements it.
class IDeviceWrapperOvOpal : public IDeviceWrapper {
public:
    IDeviceWrapperOvOpal() = default;
    IDeviceWrapperOvOpal(const IDeviceWrapperOvOpal&) = default;
    IDeviceWrapperOvOpal& operator=(const IDeviceWrapperOvOpal&) = default;
};

// Scope lock over a wrapper's re-entrant mutex, which may be absent.
class MutexPtrLock {
public:
    explicit MutexPtrLock(std::recursive_mutex* mutex) : mutex_(mutex)
    {
        // A null mutex makes the whole lock a no-op. With a real one the same thread may lock
        // again in a nested call, and other threads get in only after the outermost lock is gone.
        // The mutex must outlive this object.
        if (mutex_) mutex_->lock();
    }
    ~MutexPtrLock()
    {
        if (mutex_) mutex_->unlock();
    }
    // A copy would unlock the mutex a second time for a single lock.
    MutexPtrLock(const MutexPtrLock&) = delete;
    MutexPtrLock& operator=(const MutexPtrLock&) = delete;

private:
    std::recursive_mutex* mutex_;
};

// ---- the three exports of every wrapper library ----
#define DW_EXPORT __attribute__((visibility("default")))

extern "C" {
// C linkage keeps the three names unmangled, so a program can look them up by plain name after
// loading a library and call them through the function types below.
DW_EXPORT IDeviceWrapper* CreateIDeviceWrapper() noexcept;
// Goes with CreateIDeviceWrapper of the same library, so that a wrapper is freed by the side that
// allocated it.
DW_EXPORT void DestroyIDeviceWrapper(IDeviceWrapper* wrapper) noexcept;
DW_EXPORT void SetDWLogger(DWLogCallback callback) noexcept;

// These types leave out noexcept, which is part of a function's type since C++17. A pointer to a
// noexcept function still converts to them, but not the other way round.
typedef IDeviceWrapper* (*CreateIDeviceWrapperFn)();
typedef void (*DestroyIDeviceWrapperFn)(IDeviceWrapper* wrapper);
typedef void (*SetDWLoggerFn)(DWLogCallback callback);
}
