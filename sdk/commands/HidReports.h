// Splitting data into HID reports and gathering it back: report ID 0, then the payload
// (the report length less its ID byte).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint32_t kSectorSize = 512;

// ceil(length / payload); 0 for a payload of 0.
std::uint32_t ReportsFor(std::uint32_t length, std::uint32_t payload);
// The reports of a sector stream in: ceil(length / 512) × ceil(512 / payload).
std::uint32_t SectorStreamReports(std::uint32_t length, std::uint32_t payload);

// data as reports of reportLength bytes, the last zero-padded.
std::vector<std::vector<std::uint8_t>> PackReports(std::span<const std::uint8_t> data, std::uint32_t reportLength);
// The payloads of the reports in order, until out is full.
void UnpackReports(const std::vector<std::vector<std::uint8_t>>& reports, std::span<std::uint8_t> out);
// Each 512-byte sector from its own ceil(512 / payload) reports, until out is full.
void UnpackSectorReports(const std::vector<std::vector<std::uint8_t>>& reports, std::uint32_t payload,
                         std::span<std::uint8_t> out);
