import BitmapText from './BitmapText.jsx';

export default function NetBanner() {
  return (
    <div className="net-banner" role="status">
      <BitmapText scale={1} color="#e8d8b8">
        Нет связи с сервером. Переподключаемся...
      </BitmapText>
    </div>
  );
}
