import BitmapText from './BitmapText.jsx';

// Covers the window while the profile, the lobby name or the lobby's own record is missing.
export default function LoadingSplash({ line }) {
  return (
    <div className="loading-splash">
      <div className="loading-splash-block">
        <BitmapText scale={2} color="#c0a060">
          VORMU LOBBY
        </BitmapText>
        <div className="loading-splash-line">
          <BitmapText scale={1} color="#806848">
            {line}
          </BitmapText>
        </div>
      </div>
    </div>
  );
}
