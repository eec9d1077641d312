// The lobby screen's place in the frame. It is mounted from the start of the page, beneath
// the loading splash and the login window; the lobby views render here and read the
// frame's state with useFrame() and the lobby with useLobby().
export default function LobbyScreen() {
  return <div className="lobby-slot" />;
}
