#pragma once

// Keys of the user-defaults store. Only LightNum, VolumeNum, AngleNum, IsApMode and DisplayNetwork
// are read back or rewritten; the others are registered so that the store answers them like the device's own tools.
namespace SettingKeys {
inline constexpr char AddressIP[] = "Address_IP";
inline constexpr char Resolution[] = "Resolution";
inline constexpr char DeviceType[] = "Device_Type";
inline constexpr char AddressPort1[] = "Address_Port1";
inline constexpr char AddressPort2[] = "Address_Port2";
inline constexpr char AddressPort3[] = "Address_Port3";
inline constexpr char ImageQuality[] = "ImageQuality";
inline constexpr char FrameRate[] = "FrameRate";
inline constexpr char VolumeNum[] = "VolumeNum";
inline constexpr char LightNum[] = "LightNum";
inline constexpr char AngleNum[] = "AngleNum";
inline constexpr char AutoStart[] = "AutoStart";
inline constexpr char BlueTooth[] = "BlueTooth";
inline constexpr char BreathLamp[] = "BreathLamp";
inline constexpr char SwitchTimer[] = "SwitchTimer";
inline constexpr char OpenTime[] = "OpenTime";
inline constexpr char CloseTime[] = "CloseTime";
inline constexpr char IsApMode[] = "IsApMode";
// The display's own Wi-Fi network, as last connected through it: named in the message of an attempt
// that cannot reach the display.
inline constexpr char DisplayNetwork[] = "DisplayNetwork";
// Where ffmpeg is, when it is neither next to the executable nor on the search path.
inline constexpr char Ffmpeg[] = "VELTRANE_FFMPEG";
// The conversion cache's bound in bytes ("2G", "500M"); 0 turns the cache off.
inline constexpr char CacheBytes[] = "VELTRANE_CACHE_BYTES";
} // namespace SettingKeys
