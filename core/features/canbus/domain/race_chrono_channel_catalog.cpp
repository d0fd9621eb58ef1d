/*
 * Turns a packed 32-bit channel id into a readable label by splitting it into bit fields and
 * looking up two of them in constant tables. The lookups return nothing for a number they do not
 * know, and labelFor then writes the number itself, so an unknown channel still gets a usable
 * label. The returned names are views of string literals and stay valid for the life of the
 * program. No state is kept or changed.
 */
#include "core/features/canbus/domain/race_chrono_channel_catalog.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane {
namespace {

// One row of the lookup table. The name is a view of a literal, so a row owns no memory and the
// table can be built at compile time.
struct BaseChannel {
  int32_t id;
  std::string_view name;
};

// Sorted by id, so lookups are a binary search.
constexpr BaseChannel kBaseChannels[] = {
    {0, "Unknown"},
    {1, "Time"},
    {2, "Route distance"},
    {3, "Position"},
    {4, "Speed"},
    {5, "Altitude"},
    {6, "Bearing"},
    {7, "Acceleration lateral"},
    {8, "Acceleration longitudinal"},
    {9, "Acceleration x"},
    {10, "Acceleration y"},
    {11, "Acceleration z"},
    {12, "Rate of rotation x"},
    {13, "Rate of rotation y"},
    {14, "Rate of rotation z"},
    {15, "Update rate"},
    {16, "Vertical speed"},
    {17, "Device battery time to empty"},
    {18, "Media capacity"},
    {19, "Media free space"},
    {20, "Elapsed time"},
    {24, "Rotation vector x"},
    {25, "Rotation vector y"},
    {26, "Rotation vector z"},
    {27, "Rotation vector scalar"},
    {28, "Magnetic field x"},
    {29, "Magnetic field y"},
    {30, "Magnetic field z"},
    {37, "Lean angle"},
    {38, "Pitch angle"},
    {39, "Yaw angle"},
    {41, "Heart rate"},
    {43, "Combined acc"},
    {44, "Latitude"},
    {45, "Longitude"},
    {46, "Device battery level"},
    {47, "Device battery voltage"},
    {48, "Roll"},
    {49, "Roll rate"},
    {50, "Pitch rate"},
    {51, "Yaw rate"},
    {52, "X rotation"},
    {53, "Y rotation"},
    {54, "Z rotation"},
    {55, "Dovad angle"},
    {1001, "Steering angle"},
    {1002, "Brake position"},
    {1003, "Clutch position"},
    {1004, "Gear"},
    {1005, "Gearbox temperature"},
    {1006, "Clutch temperature"},
    {1007, "Engine oil pressure"},
    {1008, "Engine oil level"},
    {1009, "Brake temperature"},
    {1010, "Odometer"},
    {1011, "Coolant pressure"},
    {1012, "Throttle angle"},
    {1013, "Tyre temperature"},
    {1014, "Tyre pressure"},
    {1015, "Wheel speed"},
    {1016, "Wheel speed frequency"},
    {1017, "Suspension travel"},
    {1019, "Emergency brake position"},
    {1020, "Fuel level volume"},
    {1021, "Coolant level"},
    {1022, "Coolant level volume"},
    {1023, "Air fuel ratio"},
    {1024, "Engine oil level volume"},
    {1025, "Knock correction"},
    {1026, "Wastegate duty cycle"},
    {1027, "Engine power"},
    {1028, "Engine current"},
    {1029, "Engine torque"},
    {1030, "Inverter power"},
    {1031, "Battery level energy"},
    {1032, "Battery current"},
    {1033, "Brake pressure"},
    {1034, "State of charge"},
    {1035, "Tyre slip"},
    {1036, "Brake temperature percent"},
    {1037, "Battery temperature"},
    {1038, "Battery temperature percent"},
    {1039, "Inverter temperature"},
    {1040, "Inverter temperature percent"},
    {1041, "Cat temperature"},
    {1042, "Battery level"},
    {1043, "Battery voltage"},
    {1044, "Battery power limit discharge"},
    {1045, "Battery power limit charge"},
    {1046, "Battery inlet temperature"},
    {1047, "Electric motor torque"},
    {1048, "Electric motor temperature"},
    {5000, "Analog"},
    {5001, "Digital"},
    {5002, "Frequency"},
    {5003, "Temperature"},
    {5004, "Acceleration"},
    {5005, "Pressure"},
    {5006, "Duration"},
    {5007, "Distance short"},
    {5008, "Distance medium"},
    {5009, "Distance long"},
    {5010, "Angle"},
    {5011, "Percent"},
    {5012, "Voltage"},
    {5015, "Current"},
    {5016, "Power"},
    {5017, "Torque"},
    {5018, "Energy"},
    {10024, "RPM"},
    {10025, "Throttle position"},
    {10026, "Coolant temperature"},
    {10027, "Manifold pressure"},
    {10028, "Timing advance"},
    {10029, "Intake temperature"},
    {10030, "Airflow rate"},
    {10031, "Air temperature"},
    {10032, "Engine load"},
    {10033, "Fuel trim short b1"},
    {10034, "Fuel trim long b1"},
    {10035, "Fuel trim short b2"},
    {10036, "Fuel trim long b2"},
    {10037, "Fuel pressure"},
    {10038, "Secondary air status"},
    {10039, "Oxygen sensors"},
    {10040, "Vehicle standards"},
    {10041, "Oxygen sensors b"},
    {10042, "Auxillary input status"},
    {10043, "Run time since start"},
    {10044, "Oxygen sensor 1 b1"},
    {10045, "Oxygen sensor 2 b1"},
    {10046, "Oxygen sensor 3 b1"},
    {10047, "Oxygen sensor 4 b1"},
    {10048, "Oxygen sensor 1 b2"},
    {10049, "Oxygen sensor 2 b2"},
    {10050, "Oxygen sensor 3 b2"},
    {10051, "Oxygen sensor 4 b2"},
    {10052, "Distance with mil"},
    {10053, "Fuel rail pressure"},
    {10054, "Diesel rail pressure"},
    {10055, "Commander egr"},
    {10056, "Egr error"},
    {10057, "Evoporative purge"},
    {10058, "Fuel level"},
    {10059, "Warm ups since clear"},
    {10060, "Distance since clear"},
    {10061, "Evaporator pressure"},
    {10062, "Barometric pressure"},
    {10063, "ECU voltage"},
    {10064, "Absolute load"},
    {10065, "Relative throttle position"},
    {10066, "Engine oil temperature"},
    {10067, "Relative accelerator position"},
    {10068, "Engine fuel rate"},
    {10069, "Absolute throttle position b"},
    {10070, "Absolute throttle position c"},
    {10071, "Accelerator position"},
    {10072, "Accelerator position e"},
    {10073, "Accelerator position f"},
    {10074, "Air fuel lambda"},
    {10075, "Manifold relative pressure"},
    {10077, "Ethanol fuel content"},
    {20002, "Digital1"},
    {20003, "Analog1"},
    {20004, "Analog2"},
    {20005, "Analog3"},
    {20006, "Analog4"},
    {20007, "Analog5"},
    {20010, "Digital2"},
    {20011, "Analog6"},
    {20012, "Analog7"},
    {20013, "Analog8"},
    {20014, "Analog9"},
    {20015, "Analog10"},
    {20016, "Analog11"},
    {20017, "Analog12"},
    {20018, "Analog13"},
    {20019, "Analog14"},
    {20020, "Analog15"},
    {30001, "Distance direct"},
    {30002, "Satellites"},
    {30003, "Fix type"},
    {30004, "Coordinate precision"},
    {30005, "Altitude precision"},
    {30006, "3d precision"},
    {30007, "Accuracy"},
    {32001, "Comparison lap time"},
    {32002, "Comparison lap number"},
    {32003, "Previous lap time"},
    {32005, "Previous lap number"},
    {32012, "Lap time"},
    {32013, "Lap distance"},
    {32014, "Lap number"},
    {32015, "Sector time"},
    {32016, "Sector distance"},
    {32024, "Total race time"},
    {32025, "Total race distance"},
    {32026, "Best lap time"},
    {32027, "Best lap number"},
    {32031, "Lap predicted time"},};

// The index is the position number taken from the packed id, so the order is part of the encoding
// and a new name may only be added at the end. Slot 0 stands for no position and is not handed out
// by positionName.
constexpr std::array<std::string_view, 7> kPositions = {"", "Rear", "Front", "RR", "RL", "FR", "FL"};

}  // namespace

std::optional<std::string_view> RaceChronoChannelCatalog::baseChannelName(int32_t baseChannel) {
  // lower_bound finds the first row whose id is not below the wanted one. This relies on ascending
  // ids: a row inserted out of order could make other rows impossible to find, with no error to
  // show for it.
  auto it = std::lower_bound(std::begin(kBaseChannels), std::end(kBaseChannels), baseChannel,
                             [](const BaseChannel& entry, int32_t id) { return entry.id < id; });
  // A missing id ends either past the table or on the next higher row, so both have to be ruled
  // out. Looking for 21 stops at 24 and gives nothing; 0 is a real row and gives "Unknown".
  if (it == std::end(kBaseChannels) || it->id != baseChannel) return std::nullopt;
  return it->name;
}

std::optional<std::string_view> RaceChronoChannelCatalog::positionName(int32_t position) {
  // The range is checked before the cast, since a negative number would turn into a huge index.
  // Valid positions are 1 to 6, although the packed field can hold up to 31.
  if (position < 1 || position >= static_cast<int32_t>(kPositions.size())) return std::nullopt;
  return kPositions[static_cast<size_t>(position)];
}

// Counts table rows, including the one for id 0. The ids have gaps, so this is not the highest id
// plus one.
size_t RaceChronoChannelCatalog::baseChannelCount() { return std::size(kBaseChannels); }

// Layout of the id: bits 0 to 14 hold the base channel, 15 to 19 the position, 20 to 25 the
// instance, and bit 31 marks a delta. Bits 26 to 30 are not read, so ids that differ only there
// share a label. For example 3212297 is 1033 + (2 << 15) + (3 << 20) and becomes "Brake pressure
// Front 3".
std::string RaceChronoChannelCatalog::labelFor(int32_t packedChannelId) {
  // Working on the unsigned value makes the shifts below fill with zeros. An id with the delta bit
  // set is negative as a signed number: -2147483644 is the top bit plus 4 and reads "Delta Speed".
  const auto bits = static_cast<uint32_t>(packedChannelId);
  std::string label;
  if (bits & 0x80000000u) label += "Delta ";
  // The low 15 bits reach 32767, which covers the highest id in the table, 32031.
  const auto base = static_cast<int32_t>(bits & 0x7FFFu);
  if (auto name = baseChannelName(base)) {
    label += *name;
  } else {
    // A base channel without a row keeps its number, so 40 becomes "RaceChrono 40".
    label += "RaceChrono " + std::to_string(base);
  }
  const auto position = static_cast<int32_t>((bits >> 15) & 0x1Fu);
  if (auto name = positionName(position)) {
    label += ' ';
    label += *name;
  } else if (position != 0) {
    // A position without a name is shown by number, such as " P9" for 9, so that two such channels
    // stay distinguishable. Position 0 adds nothing.
    label += " P" + std::to_string(position);
  }
  const auto instance = (bits >> 20) & 0x3Fu;
  // Six bits allow instances 1 to 63; zero means that none was given and leaves the label without
  // a number.
  if (instance != 0) label += " " + std::to_string(instance);
  return label;
}

}  // namespace quorvane
