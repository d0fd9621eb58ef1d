#pragma once

namespace quorvane {

// The physical quantities whose display unit a user chooses; canonical units are °C, kPa and km/h.
enum class VehicleQuantity { temperature, pressure, speed };

}  // namespace quorvane
