#!/usr/bin/env python3
"""Reads a saved profile and its exports with readers of their own (the
profile's XML with ElementTree, YAML with PyYAML, JSON with the json module,
externalcamera.cfg as key=value lines) and checks that every export says what
the profile says. Prints each mismatch; exits 1 when there is one.
Without --projection the ROS projection matrix is only checked for its shape;
without --verdict the result JSON's verdict is not checked."""

import argparse
import json
import math
import sys
import xml.etree.ElementTree as ElementTree

import yaml

problems = []


def same(what, got, want, tolerance=1e-9):
    if isinstance(want, (list, tuple)):
        if not isinstance(got, (list, tuple)) or len(got) != len(want):
            problems.append(f"{what}: {got!r} is not {want!r}")
            return
        for i, (g, w) in enumerate(zip(got, want)):
            same(f"{what}[{i}]", g, w, tolerance)
        return
    if isinstance(want, str) or want is None or isinstance(want, bool):
        if got != want:
            problems.append(f"{what}: {got!r} is not {want!r}")
        return
    if not isinstance(got, (int, float)) or isinstance(got, bool) or abs(got - want) > tolerance * max(1.0, abs(want)):
        problems.append(f"{what}: {got!r} is not {want!r}")


def read_profile(path):
    root = ElementTree.parse(path).getroot()

    def numbers(key):
        return [float(v) for v in root.find(key).find("data").text.split()]

    def scalar(key, kind=float):
        node = root.find(key)
        return kind(node.text) if node is not None else None

    name = root.find("camera_name").text or ""
    return {
        "name": name.strip().strip('"'),
        "id": scalar("camera_id", int),
        "width": scalar("image_width", int),
        "height": scalar("image_height", int),
        "K": numbers("camera_matrix"),
        "D": numbers("distortion_coefficients"),
        "t": numbers("translation"),
        "q": numbers("rotation"),
        "device": scalar("attachedDevice", int),
        "delay": scalar("camDelayMs", int),
        "rgb": [scalar("chromaKeyColorRed", int), scalar("chromaKeyColorGreen", int), scalar("chromaKeyColorBlue", int)],
        "key": [scalar("chromaKeySimilarity"), scalar("chromaKeySmoothRange"), scalar("chromaKeySpillRange")],
        "rms": scalar("quality_reprojection_error_px"),
        "intervals": numbers("quality_intervals95") if root.find("quality_intervals95") is not None else None,
        "views": numbers("quality_view_errors_px") if root.find("quality_view_errors_px") is not None else None,
        "pose_mm": scalar("quality_pose_position_mm95"),
        "pose_deg": scalar("quality_pose_orientation_deg95"),
    }


def check_ros(path, p, fisheye, projection):
    with open(path) as f:
        info = yaml.safe_load(f)
    same("ros image_width", info["image_width"], p["width"])
    same("ros image_height", info["image_height"], p["height"])
    same("ros camera_name", info["camera_name"], p["name"])
    same("ros camera_matrix shape", [info["camera_matrix"]["rows"], info["camera_matrix"]["cols"]], [3, 3])
    same("ros camera_matrix", info["camera_matrix"]["data"], p["K"])
    model = "equidistant" if fisheye else "plumb_bob"
    same("ros distortion_model", info["distortion_model"], model)
    count = 4 if fisheye else 5
    same("ros distortion shape", [info["distortion_coefficients"]["rows"], info["distortion_coefficients"]["cols"]],
         [1, count])
    same("ros distortion_coefficients", info["distortion_coefficients"]["data"], p["D"][:count])
    same("ros rectification_matrix", info["rectification_matrix"]["data"], [1, 0, 0, 0, 1, 0, 0, 0, 1])
    same("ros projection_matrix shape", [info["projection_matrix"]["rows"], info["projection_matrix"]["cols"]], [3, 4])
    if projection is not None:
        same("ros projection_matrix", info["projection_matrix"]["data"], projection)
    elif len(info["projection_matrix"]["data"]) != 12:
        problems.append("ros projection_matrix: not 12 values")


def opencv_yaml(text):
    """An OpenCV FileStorage YAML document as plain data: its "%YAML:1.0"
    line is not YAML 1.1, and its matrices carry a tag of their own."""
    class Loader(yaml.SafeLoader):
        pass

    Loader.add_constructor("tag:yaml.org,2002:opencv-matrix", lambda loader, node: loader.construct_mapping(node, deep=True))
    if text.startswith("%YAML:"):
        text = text.split("\n", 1)[1]
    return yaml.load(text, Loader=Loader)


def check_opencv(path, p, fisheye, syntax):
    with open(path) as f:
        doc = opencv_yaml(f.read()) if syntax == "yaml" else json.load(f)
    same(f"opencv {syntax} camera_name", doc["camera_name"], p["name"])
    same(f"opencv {syntax} image", [doc["image_width"], doc["image_height"]], [p["width"], p["height"]])
    same(f"opencv {syntax} lens_model", doc["lens_model"], "fisheye" if fisheye else "pinhole")
    matrix = doc["camera_matrix"]
    same(f"opencv {syntax} camera_matrix shape", [matrix["rows"], matrix["cols"], matrix["dt"]], [3, 3, "d"])
    same(f"opencv {syntax} camera_matrix", matrix["data"], p["K"])
    distortion = doc["distortion_coefficients"]
    same(f"opencv {syntax} distortion_coefficients", distortion["data"], p["D"])
    if p["rms"] is not None:
        same(f"opencv {syntax} avg_reprojection_error", doc["avg_reprojection_error"], p["rms"])


def check_json(path, p, fisheye, verdict):
    """`verdict`: None leaves it unchecked; "" expects none (null)."""
    with open(path) as f:
        doc = json.load(f)
    same("json camera_name", doc["camera_name"], p["name"])
    same("json camera_id", doc["camera_id"], p["id"])
    same("json image", [doc["image"]["width"], doc["image"]["height"]], [p["width"], p["height"]])
    intr = doc["intrinsics"]
    same("json model", intr["model"], "fisheye" if fisheye else "pinhole")
    same("json camera_matrix", [v for row in intr["camera_matrix"] for v in row], p["K"])
    same("json fx fy cx cy", [intr["fx"], intr["fy"], intr["cx"], intr["cy"]], [p["K"][0], p["K"][4], p["K"][2], p["K"][5]])
    same("json distortion", intr["distortion_coefficients"], p["D"])
    tangents = intr["fov_tangents"]
    k = p["K"]
    same("json tangents", [tangents["up"], tangents["down"], tangents["left"], tangents["right"]],
         [k[5] / k[4], (p["height"] - k[5]) / k[4], k[2] / k[0], (p["width"] - k[2]) / k[0]], 1e-6)
    devices = ["tracked_object", "left_controller", "right_controller", "static"]
    pose = doc["pose"]
    same("json attached_device", pose["attached_device"], devices[p["device"]])
    placed = pose["in_tracking_space"] if p["device"] == 3 else pose["relative_to_device"]
    # The pose is kept in 32-bit floats: equal to about 7 digits.
    same("json position", placed["position"], p["t"], 1e-6)
    same("json orientation", placed["orientation"], p["q"], 1e-6)
    if p["device"] == 3:
        same("json relative_to_device", pose["relative_to_device"], None)
    same("json latency_ms", doc["latency_ms"], p["delay"])
    key = doc["chroma_key"]
    same("json color_rgb", key["color_rgb"], p["rgb"])
    same("json key ranges", [key["similarity"], key["smooth_range"], key["spill_range"]], p["key"], 1e-6)
    quality = doc["quality"]
    if p["rms"] is None:
        same("json rms", quality["reprojection_error_px"], None)
    else:
        same("json rms", quality["reprojection_error_px"], p["rms"])
        names = ["fx", "fy", "cx", "cy", "d0", "d1", "d2", "d3", "d4"]
        same("json intervals95", [quality["intervals95"][n] for n in names], p["intervals"])
        same("json view_errors_px", quality["view_errors_px"], p["views"])
    if p["pose_mm"] is None:
        same("json pose quality", quality["pose"], None)
    else:
        same("json pose quality", [quality["pose"]["position_mm95"], quality["pose"]["orientation_deg95"]],
             [p["pose_mm"], p["pose_deg"]])
        if not quality["pose"]["point_errors"]:
            problems.append("json point_errors: empty")
    if verdict is not None:
        same("json verdict", quality["verdict"], verdict or None)


def check_cfg(path, p):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = float(value)
    # The engine's z runs the other way; its vertical angle spans the image.
    same("cfg position", [values["x"], values["y"], values["z"]], [p["t"][0], p["t"][1], -p["t"][2]], 1e-6)
    k = p["K"]
    fov = math.degrees(math.atan(k[5] / k[4]) + math.atan((p["height"] - k[5]) / k[4]))
    same("cfg fov", values["fov"], fov, 1e-6)
    for key in ("rx", "ry", "rz", "near", "far"):
        if key not in values:
            problems.append(f"cfg: no {key}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--profile", required=True)
    parser.add_argument("--fisheye", action="store_true")
    parser.add_argument("--ros")
    parser.add_argument("--projection", help="the 12 entries the projection matrix should hold, comma-separated")
    parser.add_argument("--json")
    parser.add_argument("--verdict")
    parser.add_argument("--cfg")
    parser.add_argument("--opencv-yaml")
    parser.add_argument("--opencv-json")
    args = parser.parse_args()
    profile = read_profile(args.profile)
    if args.ros:
        projection = [float(v) for v in args.projection.split(",")] if args.projection else None
        check_ros(args.ros, profile, args.fisheye, projection)
    if args.json:
        check_json(args.json, profile, args.fisheye, args.verdict)
    if args.opencv_yaml:
        check_opencv(args.opencv_yaml, profile, args.fisheye, "yaml")
    if args.opencv_json:
        check_opencv(args.opencv_json, profile, args.fisheye, "json")
    if args.cfg:
        check_cfg(args.cfg, profile)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} mismatches")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
