// Body pixel text, the scale the settings views draw at unless they say otherwise; `wrap`
// lets its words flow over lines.
import BitmapText from '../components/BitmapText.jsx';

export default function Text({ scale = 1, wrap = false, ...rest }) {
  return <BitmapText scale={scale} className={wrap ? 'bitmap-wrap' : undefined} {...rest} />;
}
