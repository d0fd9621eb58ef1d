/*
 * Turns a corner model into a JSON tree from the leaves up: the gate writer serves both the corner
 * and the boundary writers, and the model writer gathers their objects into two arrays. Each
 * function builds a fresh value from its argument alone and keeps no state between calls.
 */
#include "core/features/corners/data/track_corner_model_json.h"

#include <string>

namespace quorvane::corners {

Json cornerGateToJson(const CornerGate& gate) {
  Json json = Json::object();
  json["x"] = gate.x;
  json["y"] = gate.y;
  json["bearing"] = gate.bearing;
  return json;
}

Json modelCornerToJson(const ModelCorner& corner) {
  Json json = Json::object();
  json["id"] = corner.id;
  json["index"] = corner.index;
  // Written by name, so the output does not depend on the numeric values of the enum.
  json["direction"] = std::string(cornerDirectionName(corner.direction));
  json["entry"] = cornerGateToJson(corner.entry);
  json["apex"] = cornerGateToJson(corner.apex);
  json["exit"] = cornerGateToJson(corner.exit);
  json["entryDistance"] = corner.entryDistance;
  json["apexDistance"] = corner.apexDistance;
  json["exitDistance"] = corner.exitDistance;
  // The key is present for a corner outside a complex too; it then holds null.
  json["complexGroup"] = jsonOrNull(corner.complexGroup);
  json["observationCount"] = corner.observationCount;
  json["wrapsStartFinish"] = corner.wrapsStartFinish;
  json["peakCurvature"] = corner.peakCurvature;
  json["apexSpeedKph"] = jsonOrNull(corner.apexSpeedKph);
  return json;
}

Json cornerSegmentBoundaryToJson(const CornerSegmentBoundary& boundary) {
  Json json = Json::object();
  json["gate"] = cornerGateToJson(boundary.gate);
  json["distance"] = boundary.distance;
  json["isStartFinish"] = boundary.isStartFinish;
  return json;
}

Json trackCornerModelToJson(const TrackCornerModel& model) {
  Json json = Json::object();
  json["locked"] = model.locked();
  json["lapsObserved"] = model.lapsObserved();
  if (model.referenceVersion()) json["referenceVersion"] = *model.referenceVersion();
  Json corners = Json::array();
  for (const auto& corner : model.corners()) corners.push_back(modelCornerToJson(corner));
  json["corners"] = std::move(corners);
  Json boundaries = Json::array();
  // The elements here are dereferenced without a check, unlike the plain corners above, so a model
  // must not hold an empty one.
  for (const auto& boundary : model.boundaries()) boundaries.push_back(cornerSegmentBoundaryToJson(*boundary));
  json["boundaries"] = std::move(boundaries);
  return json;
}

}  // namespace quorvane::corners
