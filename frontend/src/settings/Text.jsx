// Body pixel text, the scale the settings views draw at unless they say otherwise.
import BitmapText from '../components/BitmapText.jsx';

export default function Text({ scale = 1, ...rest }) {
  return <BitmapText scale={scale} {...rest} />;
}
