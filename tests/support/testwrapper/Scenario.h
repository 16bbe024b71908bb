// What the test wrapper plays, read from the JSON file that
// TOLVANE_TEST_WRAPPER_SCENARIO names when a wrapper is created.
//
// { "controllerType": 3, "vendorId": 23598, "productId": 24576,
//   "serial": "...", "vendor": "...", "product": "...", "firmware": "...",
//   "serialBytes": [83, 233],             the serial as bytes, for those JSON text cannot hold
//   "devices": ["GH", "IJ"],              letters of each enumerated device
//   "fail": {"Initialize": 3},            slot name -> status code it returns
//   "nullStatus": ["SetActiveDevice"],    slots that return no status
//   "nullList": false,                    GetDeviceList stores no list
//   "createFails": false,                 CreateIDeviceWrapper returns null
//   "record": "/path/calls.log",          every call appended as a line
//   "hiddenArea": {                       a hidden store behind WriteHidden, ReadHidden and
//                                         SetHiddenPassword (see HiddenArea.h); without it they only answer
//       "file": "/path/area.bin",         its bytes live in this file, which every read and write
//                                         goes to (made erased when missing); "{letter}" in the
//                                         name gives each active device a file of its own
//       "faultAt": 3,                     the 3rd unit write of this wrapper (counted from 1) faults:
//       "fault": "fail",                  "fail": that WriteHidden changes nothing and answers 15;
//                                         "tear": the units before it and half of it are written,
//                                         then it answers 15; "drop": that unit is left as it was
//                                         and the write answers success
//       "factoryLocked": true } }         ReadHidden and WriteHidden answer 16 and 15 until
//                                         SetHiddenPassword succeeds on this wrapper
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testwrapper/HiddenArea.h"

namespace testwrapper {

struct Scenario {
    static constexpr const char* kVariable = "TOLVANE_TEST_WRAPPER_SCENARIO";

    int controllerType = 3;
    unsigned short vendorId = 0x5C2E;
    unsigned short productId = 0x6000;
    std::string serial = "TESTSERIAL";
    std::string vendor = "Orvanta";
    std::string product = "Test Drive";
    std::string firmware = "1.00";
    std::vector<std::string> devices;
    std::map<std::string, int> failures;
    std::set<std::string> nullStatus;
    bool nullList = false;
    bool createFails = false;
    std::string recordFile;
    HiddenAreaOptions hiddenArea;

    // The file the variable names; defaults when it is unset. Throws on a bad file.
    static Scenario FromEnvironment();
};

}  // namespace testwrapper
